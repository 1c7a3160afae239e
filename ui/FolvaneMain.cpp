// Entry point of the main program.
int main(int, char**)
{
    return 0;
}
